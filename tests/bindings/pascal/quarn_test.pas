{ The Pascal unit against libQuarnDll.so and the simulator on COM1: every
  export resolves, the raw calls (with a status or nil) and TQuarnDevice run
  a card cycle, TQuarnDevice runs each of the 31 device commands, result
  codes carry their names and messages, text is ASCII. }
program quarn_test;

{$MODE DELPHI}

uses
  SysUtils, QuarnDll;

var
  Failures: Integer = 0;

procedure Expect(Condition: Boolean; const What: string);
begin
  if not Condition then
  begin
    WriteLn('FAIL ', What);
    Inc(Failures);
  end;
end;

procedure EveryExportResolves;
const
  Exports_: array[0..36] of Pointer = (
    @OpenCom, @CloseCom, @XorCheck, @SendCommand, @ReSet, @ClrPrtExpBuf, @ClrBuf, @ErasePrintDischarge310,
    @ErasePrintDischarge300, @PrintDischarge, @EraseDischarge, @DischargeCard, @CardFrontSide, @CardRearSide,
    @CancelInsertion, @CancelRemoval, @LEDBuzzerControl, @ClrBtnEnableOrDisable, @Cleaning, @CommunicationSetting,
    @VariousSetting, @QuarnDll.Read, @RequestStatus, @RequestROMStatus, @RequestTransportCount, @RequestPrintCount,
    @SettingTrackBuf, @WriteTrack, @SettingPrintChar, @SettingInterImage, @SettingTwoByteExtnChar,
    @SettingSingleByteExtnChar, @SettingBarData, @SettingExternalImage, @SettingExternalImageExpand, @BCDToString,
    @PImg);
var
  I: Integer;
begin
  for I := Low(Exports_) to High(Exports_) do
    Expect(Exports_[I] <> nil, Format('export %d resolves', [I]));
end;

procedure RawCalls;
const
  Body: array[0..3] of Byte = ($41, $31, $2C, $03);
  Bcd: array[0..3] of Byte = ($00, $1F, $A5, $FF);
var
  Status, Count: Integer;
  Text: array[0..7] of AnsiChar;
  Data: array[0..QUARN_REPLY_SIZE - 1] of Byte;
begin
  Expect(XorCheck(@Body[0], 4) = $5F, 'XorCheck');
  Expect(BCDToString(@Bcd[0], 4, @Text[0]) = 8, 'BCDToString count');
  Expect(Copy(string(Text), 1, 8) = '001FA5FF', 'BCDToString text');

  Status := 77;
  Expect(CardFrontSide(@Status, 500) = QUARN_LINK_ERR_PORT, 'no port open');
  Expect(Status = 77, 'status untouched on failure');

  Expect(OpenCom(1, 8, 0, 2, 9600) = 0, 'OpenCom');
  Expect(CardFrontSide(@Status, 2000) = 0, 'CardFrontSide');
  Expect(Status = 0, 'CardFrontSide status');
  Count := RequestStatus(@Data[0], @Status, 2000);
  Expect((Count > 0) and (Data[0] = Ord('1')), 'RequestStatus: card inside');
  Expect(SettingPrintChar(4, 0, 0, 'A', @Status, 2000) = QUARN_CMD_ERR_DIRECTION, 'direction refused');
  Expect(SettingPrintChar(0, 10, 20, 'NAME', nil, 2000) = 0, 'SettingPrintChar');
  Expect(ErasePrintDischarge310(1, 1, 0, @Status, 2000) = 0, 'ErasePrintDischarge310');
  Expect(CardRearSide(nil, 2000) = 0, 'a nil status, as C allows');
  Expect(RequestStatus(@Data[0], nil, 2000) > 0, 'a query with a nil status');
  Expect(CloseCom(1) = 0, 'CloseCom');

  Expect(ResultName(QUARN_LINK_ERR_TIMEOUT) = 'LINK_ERR_TIMEOUT', 'ResultName');
  Expect(ResultMessage(QUARN_LINK_ERR_TIMEOUT) = 'no answer from the device within the timeout', 'ResultMessage');
  Expect(ResultName($9FFF) = '$9FFF', 'ResultName of an unknown code');
  Expect(IsResultCode(QUARN_LINK_DONE) and not IsResultCode(508), 'IsResultCode');
end;

function AsText(const Data: TBytes): string;
begin
  SetString(Result, PAnsiChar(@Data[0]), Length(Data));
end;

procedure DeviceCalls;
var
  Dev, Second: TQuarnDevice;
  Data: TBytes;
  Printed: Integer;
  Raised: Boolean;
begin
  Dev := TQuarnDevice.Create(1, 2000);
  try
    Dev.RequestPrintCount(Data);
    Printed := StrToInt(AsText(Data));
    Expect(Dev.CardFrontSide = 0, 'device CardFrontSide');
    Expect(Dev.SettingPrintChar(0, 10, 20, 'NAME') = 0, 'device SettingPrintChar');
    Expect(Dev.ErasePrintDischarge310(1, 1, 0) = 0, 'device ErasePrintDischarge310');
    Expect(Dev.RequestStatus(Data) = 0, 'device RequestStatus');
    Expect((Length(Data) > 0) and (Data[0] = Ord('0')), 'device: card out');
    Dev.RequestPrintCount(Data);
    Expect(StrToInt(AsText(Data)) = Printed + 1, 'device: one more card printed');

    Raised := False;
    try
      Dev.LEDBuzzerControl('12');
    except
      on E: EQuarnError do
        Raised := (E.Code = QUARN_CMD_ERR_LED_PATTERN) and (Pos('CMD_ERR_LED_PATTERN ($908F)', E.Message) = 1);
    end;
    Expect(Raised, 'a result code raises EQuarnError with its name');

    Raised := False;
    try
      Dev.SettingPrintChar(0, 0, 0, 'caf'#$C3#$A9);
    except
      on E: EArgumentException do
        Raised := Pos('byte $C3 at index 3', E.Message) > 0;
    end;
    Expect(Raised, 'text outside ASCII is refused by name');

    Raised := False;
    Second := nil;
    try
      Second := TQuarnDevice.Create(2, 2000);
    except
      on E: EQuarnError do
        Raised := Pos('COM1 is still open', E.Message) > 0;
    end;
    Second.Free;
    Expect(Raised, 'a second device says that COM1 is open');
  finally
    Dev.Free;
  end;
  Dev := TQuarnDevice.Create(1, 2000);
  Expect(Dev.CardRearSide = 0, 'reopened after Free');
  Dev.Free;
end;

{ Each command of TQuarnDevice once against the simulator: its frame goes
  out and the device's answer comes back as a status byte. }
procedure DeviceCoversEveryCommand;
var
  Dev: TQuarnDevice;
  Data, Line, Two: TBytes;
  Statuses: array of Integer;
  I: Integer;
begin
  SetLength(Line, QUARN_EXTERNAL_IMAGE_LINE);
  SetLength(Two, 32);
  Dev := TQuarnDevice.Create(1, 2000);
  try
    Statuses := [Dev.ReSet, Dev.ClrPrtExpBuf, Dev.ClrBuf, Dev.CardFrontSide, Dev.ErasePrintDischarge310(0, 0, 0),
      Dev.CardFrontSide, Dev.ErasePrintDischarge300(0), Dev.CardFrontSide, Dev.PrintDischarge(0),
      Dev.CardFrontSide, Dev.EraseDischarge(0), Dev.CardRearSide, Dev.DischargeCard(0), Dev.CancelInsertion,
      Dev.CancelRemoval, Dev.LEDBuzzerControl('123'), Dev.ClrBtnEnableOrDisable(1), Dev.Cleaning,
      Dev.CommunicationSetting(0, 0), Dev.VariousSetting(0, 0), Dev.SettingTrackBuf($31, TBytes.Create($41, $42)),
      Dev.WriteTrack($31, 1), Dev.SettingPrintChar(0, 10, 20, 'A'), Dev.SettingInterImage(0, 10, 20, 5),
      Dev.SettingTwoByteExtnChar(0, 1, Two), Dev.SettingSingleByteExtnChar(0, 1, Two),
      Dev.SettingBarData(TBytes.Create($31), TBytes.Create($32)), Dev.SettingExternalImage(0, 0, Line),
      Dev.SettingExternalImageExpand(0, 0, 0, Line), Dev.Read($40, Data), Dev.RequestStatus(Data),
      Dev.RequestROMStatus(Data), Dev.RequestTransportCount(Data), Dev.RequestPrintCount(Data)];
    for I := Low(Statuses) to High(Statuses) do
      Expect(Statuses[I] = 0, Format('device command %d answers status 0', [I]));
    Dev.RequestROMStatus(Data);
    Expect(Pos('QSIM-ROM', AsText(Data)) = 1, 'device RequestROMStatus');
  finally
    Dev.Free;
  end;
end;

begin
  EveryExportResolves;
  RawCalls;
  DeviceCalls;
  DeviceCoversEveryCommand;
  if Failures = 0 then
    WriteLn('Pascal unit: all checks passed')
  else
    WriteLn('Pascal unit: ', Failures, ' checks failed');
  if Failures <> 0 then
    Halt(1);
end.
